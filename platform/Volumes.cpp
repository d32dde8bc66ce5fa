#include "Volumes.h"
