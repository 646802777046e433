# One INTERFACE target carries the build settings every target of the project shares.
add_library(corvane_settings INTERFACE)
target_compile_features(corvane_settings INTERFACE cxx_std_20)
target_compile_definitions(corvane_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)
target_compile_options(corvane_settings INTERFACE
  -Wall -Wextra -pedantic -Wold-style-cast -Wno-gnu-zero-variadic-macro-arguments)
if(CORVANE_WERROR)
  target_compile_options(corvane_settings INTERFACE -Werror)
endif()
# One include root: every include names its folder from the project root.
target_include_directories(corvane_settings INTERFACE ${PROJECT_SOURCE_DIR})
