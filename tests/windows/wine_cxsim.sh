#!/bin/sh
# Runs the Windows cxsim ($CX_CXSIM_EXE) under Wine ($CX_WINE) with the
# arguments given, in place of the native one (see CX_TEST_CXSIM).
exec "${CX_WINE:-wine}" "$CX_CXSIM_EXE" "$@"
