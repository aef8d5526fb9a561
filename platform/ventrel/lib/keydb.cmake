# Key database code of the Ventrel stand-in (the vtrkdb tool compiles it too).
target_sources(ventrel_obj PRIVATE ${CMAKE_CURRENT_LIST_DIR}/keydb.cpp)
