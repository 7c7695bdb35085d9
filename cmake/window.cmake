# Window back end for the pixel builtins. Filled in by the window work; until
# then the window builtins report that they are not available.
