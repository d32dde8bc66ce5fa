#include "Restore.h"
