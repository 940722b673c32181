/* Module-wide state; zero at load, set up by C_Initialize and torn down by C_Finalize. */
#include "module/globals.h"

uint8_t INIT_FLAG;
volatile uint8_t is_scard_ready;
mutex_functions mt_func_list;
void* global_mutex;
volatile uint64_t global_mutex_cnt;
void* session_mutex;
void* asn01_mutex;
int mechanism_cnt;
ht_table* app_table;
CK_FUNCTION_LIST functionList;
SCARDCONTEXT scard_ctx;
uint8_t is_scm_ready;
