#include "os/nos.h"
