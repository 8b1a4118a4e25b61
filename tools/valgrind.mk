# Compiler settings for `make valgrind`, read by R CMD INSTALL through
# R_MAKEVARS_USER: every array comes from the C allocator, whose blocks
# valgrind watches (large arrays are otherwise mapped from the kernel, where
# an overrun would go unseen).
CXXFLAGS = -g -O1 -Wall -DVORNIX_PLAIN_MEMORY
CXX11FLAGS = -g -O1 -Wall -DVORNIX_PLAIN_MEMORY
CXX14FLAGS = -g -O1 -Wall -DVORNIX_PLAIN_MEMORY
CXX17FLAGS = -g -O1 -Wall -DVORNIX_PLAIN_MEMORY
