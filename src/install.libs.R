# Installs the shared library exactly as R does by default.  The native sources live in
# src/corrector, src/solver and src/toolkit (Makevars lists them); R's package checks
# take a src/ with no source file of its own for an empty one unless this file is here.
files <- Sys.glob(paste0("*", SHLIB_EXT))
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
file.copy(files, dest, overwrite = TRUE)
if (file.exists("symbols.rds")) file.copy("symbols.rds", dest, overwrite = TRUE)
