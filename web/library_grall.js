// The imports of the game's page backend. The page's own script (page.js) does the work; these
// only hand the calls over.
mergeInto(LibraryManager.library, {
  // The one wait of the game: ASYNCIFY unwinds the game's stack here and rewinds it when the page
  // calls wakeUp, with the milliseconds the page was hidden meanwhile.
  grall_yield__deps: ['$Asyncify'],
  grall_yield: function(milliseconds, tick) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['grallWait'](milliseconds, tick, wakeUp);
    });
  },

  // The screen or the palette changed: the page paints at its next animation frame.
  grall_show: function() {
    Module['grallShow']();
  },

  grall_paused: function(paused) {
    Module['grallPaused'](paused !== 0);
  },

  // The run ended with this status: 1 when the page starts another (a game over, or "Play again"
  // after a failure, which the page waits for here).
  grall_run_again__deps: ['$Asyncify'],
  grall_run_again: function(status) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['grallRunAgain'](status, function(again) { wakeUp(again ? 1 : 0); });
    });
  },

  grall_download: function(path) {
    Module['grallDownload'](UTF8ToString(path));
  },

  grall_note: function(note) {
    var text = UTF8ToString(note);
    document.title = text ? 'Grall: ' + text : 'Grall';
  },

  grall_last_tick: function(tick) {
    Module['grallLastTick'](tick);
  },

  grall_ended: function(status) {
    Module['grallEnded'](status);
  },

  // fsync() of a file in the browser's storage (IDBFS) writes the storage through FS.syncfs and
  // says when that failed, so that a save that did not reach the storage is a failed save (the
  // library's own fd_sync loses the error). A storage that has not answered within 10 seconds (a
  // write that neither completes nor fails, a database that stays blocked) fails the flush too,
  // rather than hold the game for ever; the game wakes once, whatever answers later.
  fd_sync__deps: ['$Asyncify', '$FS', '$SYSCALLS'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    return Asyncify.handleSleep(function(wakeUp) {
      if (!stream.node.mount.type.syncfs) {
        wakeUp(0);
        return;
      }
      var answered = false;
      var limit = null;
      function answer(result) {
        if (answered) return;
        answered = true;
        clearTimeout(limit);
        wakeUp(result);
      }
      limit = setTimeout(function() { answer({{{ cDefine('EIO') }}}); }, 10000);
      try {
        Module['grallPersist'](function(error) {
          answer(error ? {{{ cDefine('EIO') }}} : 0);
        });
      } catch (error) {
        answer({{{ cDefine('EIO') }}});
      }
    });
  },
});
