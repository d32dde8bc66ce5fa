#include "Locator.h"
