#include "ParamFile.h"
