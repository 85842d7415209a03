# R_MAKEVARS_USER for the fault-injection build of the package (make valgrind): the
# scratch allocator gets its test seam.  Never used for the package users install.
CPPFLAGS += -DDORNELT_FAULT_INJECTION
