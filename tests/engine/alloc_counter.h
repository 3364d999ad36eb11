// Number of allocations made by the test program so far (operator new is counted).
#pragma once

long allocation_count();
