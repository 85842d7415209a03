# Evaluates code with the function `name` of the package's namespace replaced by `value`
# (built from the original, which it receives), and puts the original back.
withBinding <- function(name, value, code) {
  ns <- asNamespace("Dornelt")
  original <- get(name, envir = ns)
  locked <- bindingIsLocked(name, ns)
  if (locked) unlockBinding(name, ns)
  assign(name, value(original), envir = ns)
  on.exit({
    assign(name, original, envir = ns)
    if (locked) lockBinding(name, ns)
  })
  code
}
