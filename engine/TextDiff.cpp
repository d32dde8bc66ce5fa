#include "TextDiff.h"
