// read-backs follow

