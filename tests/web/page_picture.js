// The README's pictures of the page: headless chromium in a two-player match of the README's key
// script, under the real clock, the whole page at 1280x900, or with `phone` a phone's touch screen
// held upright (390x844) with its on-screen pad.
//
//   node tests/web/page_picture.js build-web/page docs/screens/page.png
//   node tests/web/page_picture.js build-web/page docs/screens/page-phone.png phone
'use strict';
const path = require('path');
const h = require('./harness.js');

(async () => {
  const [pageDir, output, kind] = process.argv.slice(2);
  const server = await h.startServer(path.resolve(pageDir), {
    'match.keys': 'seed 7\n10 x\n20 x\n120 2\n200 q\n210 Enter\n220 x\n240 d\n300 Left Enter\n',
  });
  const browser = await h.launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport(kind === 'phone'
      ? { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 }
      : { width: 1280, height: 900 });
    await h.openPage(browser, server, [['keys', 'match.keys']], page);
    await page.waitForFunction(() => grall.tick >= 330, { timeout: 120000, polling: 50 });
    await page.screenshot({ path: output });
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
