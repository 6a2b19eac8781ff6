#pragma once
// The names along the top, coloured by role, the scores as numbers or bars, and the "S" marks,
// drawn on the screen and captured as the new background.
void drawScoreboard();
