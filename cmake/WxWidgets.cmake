# kn_wx: wxWidgets 3.2 (GTK 3) as one INTERFACE target. CMake 3.25's FindwxWidgets has no
# imported target of its own, only variables.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(kn_wx INTERFACE)
target_include_directories(kn_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(kn_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(kn_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(kn_wx INTERFACE ${wxWidgets_LIBRARIES})
