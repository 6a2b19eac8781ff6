#pragma once
// The web backend's picture: the visible screen through the palette into the page's canvas, which
// the page enlarges with even, sharp pixels and the shape of a 4:3 monitor (page.js).
//
// Called by the web backend at every look (showScreen).

// Hands the page the screen and the palette when either changed since it last had them (or when
// `always`).
void presentWebScreen(bool always = false);
// Forgets what the page was given, for a new run.
void resetWebScreen();
