#include "shell/intro.h"

void playIntro() {}
