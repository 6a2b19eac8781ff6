// The imports of the game's page backend. The page's own script (page.js) does the work; these
// only hand the calls over.
mergeInto(LibraryManager.library, {
  // The one wait of the game: ASYNCIFY unwinds the game's stack here and rewinds it when the page
  // calls wakeUp, with the milliseconds the page was hidden meanwhile. The picture asked for is
  // painted showAfter milliseconds from now at the soonest.
  grall_yield__deps: ['$Asyncify'],
  grall_yield: function(milliseconds, tick, showAfter) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['grallWait'](milliseconds, tick, wakeUp, showAfter);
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
  // after a failure, which the page waits for here), 2 when the next runs play alone (an online
  // session's end), 0 when the page is done.
  grall_run_again__deps: ['$Asyncify'],
  grall_run_again: function(status) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['grallRunAgain'](status, function(answer) { wakeUp(answer | 0); });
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

  // ---- online play through a relay (transport_web.cpp, sha_web.cpp) ----
  // One WebSocket at a time, to the relay: the messages received wait in a queue until the game
  // takes them, so that nothing calls into the game while it is suspended in a wait.
  $grallSocket: {socket: null, state: 2, queue: [], error: '', sent: 0, received: 0,
                 farewell: null},

  // The session's goodbye, sent should the page's tab close while it plays: the other side then
  // ends normally, its player having left on purpose.
  grall_socket_farewell__deps: ['$grallSocket'],
  grall_socket_farewell: function(bytes, length) {
    if (!grallSocket.farewellListening) {
      grallSocket.farewellListening = true;
      window.addEventListener('pagehide', function() {
        var socket = grallSocket.socket;
        if (socket && grallSocket.state === 1 && grallSocket.farewell) {
          socket.send(grallSocket.farewell);
          socket.close(1000);
        }
      });
    }
    grallSocket.farewell = HEAPU8.slice(bytes, bytes + length);
  },

  // ws://HOST:PORT, or wss:// for a page that came over https; 0 when the browser refuses it.
  grall_socket_open__deps: ['$grallSocket'],
  grall_socket_open: function(host, port) {
    var name = UTF8ToString(host);
    var secure = location.protocol === 'https:';
    var shown = name.indexOf(':') >= 0 ? '[' + name + ']' : name;
    var url = (secure ? 'wss://' : 'ws://') + shown + ':' + port + '/';
    grallSocket.queue = [];
    grallSocket.error = '';
    grallSocket.sent = 0;
    grallSocket.received = 0;
    try {
      var socket = new WebSocket(url, 'grall-relay');
    } catch (error) {
      grallSocket.error = String(error.message || error);
      grallSocket.state = 2;
      return 0;
    }
    socket.binaryType = 'arraybuffer';
    grallSocket.socket = socket;
    grallSocket.state = 0;
    socket.onopen = function() {
      if (grallSocket.socket === socket) grallSocket.state = 1;
    };
    socket.onmessage = function(event) {
      if (grallSocket.socket !== socket || !(event.data instanceof ArrayBuffer)) return;
      grallSocket.received += event.data.byteLength;
      grallSocket.queue.push(new Uint8Array(event.data));
    };
    socket.onerror = function() {
      if (grallSocket.socket === socket && !grallSocket.error) grallSocket.error = 'the connection failed';
    };
    socket.onclose = function(event) {
      if (grallSocket.socket !== socket) return;
      grallSocket.state = 2;
      if (!grallSocket.error && event.reason) grallSocket.error = event.reason;
    };
    Module['grallSocketUrl'] = url;
    return 1;
  },

  // 0 connecting, 1 open, 2 closed; the messages received stay to be taken after a close.
  grall_socket_state__deps: ['$grallSocket'],
  grall_socket_state: function() {
    return grallSocket.state;
  },

  grall_socket_send__deps: ['$grallSocket'],
  grall_socket_send: function(bytes, length) {
    var socket = grallSocket.socket;
    if (!socket || grallSocket.state !== 1) return 0;
    // A slow network's queue is bounded, as ENet's is: the session resends what matters.
    if (socket.bufferedAmount > 1 << 20) return 0;
    socket.send(HEAPU8.slice(bytes, bytes + length));
    grallSocket.sent += length;
    return 1;
  },

  // The next message's length, copied into the buffer when it fits; -1 when none waits.
  grall_socket_take__deps: ['$grallSocket'],
  grall_socket_take: function(buffer, capacity) {
    var message = grallSocket.queue.shift();
    if (!message) return -1;
    HEAPU8.set(message.subarray(0, Math.min(message.length, capacity)), buffer);
    return message.length;
  },

  grall_socket_close__deps: ['$grallSocket'],
  grall_socket_close: function() {
    var socket = grallSocket.socket;
    grallSocket.socket = null;
    grallSocket.farewell = null;
    grallSocket.state = 2;
    grallSocket.queue = [];
    if (socket) {
      try { socket.close(1000); } catch (error) {}
    }
  },

  // Why the socket closed, if the browser said.
  grall_socket_error__deps: ['$grallSocket'],
  grall_socket_error: function(buffer, capacity) {
    stringToUTF8(grallSocket.error, buffer, capacity);
  },

  grall_socket_figures__deps: ['$grallSocket'],
  grall_socket_figures: function(sentAndReceived) {
    HEAPF64[sentAndReceived >> 3] = grallSocket.sent;
    HEAPF64[(sentAndReceived >> 3) + 1] = grallSocket.received;
  },

  // SHA-256 by the page's @noble/hashes (sha256.js); 0 when the page has none.
  grall_sha256: function(bytes, length, out) {
    var hash = Module['grallSha256'] && Module['grallSha256']();
    if (!hash) return 0;
    HEAPU8.set(hash(HEAPU8.subarray(bytes, bytes + length)), out);
    return 1;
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
