# Compiler settings for `make sanitize`, read by R CMD INSTALL through
# R_MAKEVARS_USER: the package is compiled and linked with AddressSanitizer and
# UndefinedBehaviorSanitizer, and any undefined behaviour stops the process.
SANITIZE = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
CXX = g++ $(SANITIZE)
CXX11 = g++ $(SANITIZE)
CXX14 = g++ $(SANITIZE)
CXX17 = g++ $(SANITIZE)
CXXFLAGS = -g -O1 -Wall
CXX11FLAGS = -g -O1 -Wall
CXX14FLAGS = -g -O1 -Wall
CXX17FLAGS = -g -O1 -Wall
