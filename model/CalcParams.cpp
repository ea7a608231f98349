#include "CalcParams.h"
