#include "BackupState.h"
