// Replaced as the facilities are added.
