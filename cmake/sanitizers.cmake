if(ZEQ_SANITIZE)
  # No vptr check: it reads each vtable through a pipe, so in a process out of
  # descriptors (which the accept loop must survive) it reports every object
  # it has not cached as of the wrong type.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()
