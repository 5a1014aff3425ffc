# In a build with AddressSanitizer, the leak check at exit must be able to tell Mesa's own blocks
# from ours (tests/e2e/lsan.supp). Mesa unloads its software driver before that check, so the tests
# preload the driver to keep it mapped: VYR_MESA_PRELOAD is its path, or empty when not needed.
set(VYR_MESA_PRELOAD "")
if(VYR_SANITIZE MATCHES "address")
    find_file(VYR_MESA_SWRAST swrast_dri.so
              PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib64/dri /usr/lib/dri NO_DEFAULT_PATH)
    if(VYR_MESA_SWRAST)
        set(VYR_MESA_PRELOAD ${VYR_MESA_SWRAST})
    endif()
endif()
set(VYR_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/tests/e2e/lsan.supp:print_suppressions=0")
