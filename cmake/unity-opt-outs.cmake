# Unity builds: targets and files that compile alone. Every target compiles as one unity batch, so
# no two files of one target may share a file-local name (anonymous namespace helper, constant,
# struct); a new file whose file-local names clash with another file's of its target goes here
# until they are made distinct.
set(GW_UNITY_OFF_TARGETS)
set(GW_UNITY_ALONE_FILES)
