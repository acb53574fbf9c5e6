# Project-wide compile settings live on one interface target that every target links,
# so nothing leaks into global flags.
add_library(kovira_common INTERFACE)
add_library(kovira::common ALIAS kovira_common)

target_compile_features(kovira_common INTERFACE cxx_std_20)
target_compile_definitions(kovira_common INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER
    QT_STRICT_ITERATORS
    # Nothing Qt deprecated up to the version in use (6.4) compiles. Qt 6.4 reads the "before"
    # form (versions below it); from 6.5 the "up to" form (versions up to and including it).
    QT_DISABLE_DEPRECATED_BEFORE=0x060500
    QT_DISABLE_DEPRECATED_UP_TO=0x060400
)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kovira_common INTERFACE
        -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor)
elseif(MSVC)
    target_compile_options(kovira_common INTERFACE /W4 /utf-8)
endif()

# `make check-sanitizers`: AddressSanitizer and UndefinedBehaviorSanitizer on every target;
# any finding stops the test that met it.
option(KOVIRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KOVIRA_SANITIZE)
    # -O1 -g1: reports with function names and lines, at a fraction of a debug build's compile time.
    set(kovira_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1)
    target_compile_options(kovira_common INTERFACE ${kovira_sanitize_flags})
    target_link_options(kovira_common INTERFACE ${kovira_sanitize_flags})
endif()
