// hashing
