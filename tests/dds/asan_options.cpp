// Sanitizer defaults of the programs that run Fast DDS. Fast DDS 2.9.1 deletes its statistics
// readers through a base class of another size when a participant goes, which AddressSanitizer
// reports as a new/delete type mismatch inside the library; that check is left off here.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
