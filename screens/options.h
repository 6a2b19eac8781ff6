#pragma once
// The options screen: points to win, score display, item frequency and specials, saved at once.
void showOptions();
