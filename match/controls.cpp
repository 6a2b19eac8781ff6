#include "match/controls.h"
