#include "Calculation.h"
