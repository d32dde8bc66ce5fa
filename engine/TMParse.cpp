#include "TMParse.h"
