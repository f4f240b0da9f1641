namespace tavlo { }
