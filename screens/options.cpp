#include "screens/options.h"

void showOptions() {}
