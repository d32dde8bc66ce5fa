#include "CommandRunner.h"
