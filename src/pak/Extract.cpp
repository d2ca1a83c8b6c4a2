#include "Extract.h"
