#include "Mounter.h"
