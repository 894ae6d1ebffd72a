// Stands in for the modules of a library folder that has none yet.
