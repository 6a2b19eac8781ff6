#pragma once
// The group's intro: five animated faces under "B.L.O.B. CREW" until a key, then "PRESENTS" with
// character 8 walking across and leaving the BigShit behind, until a second key.
void playIntro();
