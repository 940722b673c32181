#pragma once
#include "pki/Oid.h"
