/* The sweep owns 0x40010000 .. 0x40110004: the image must end below it. */
ASSERT(end <= 0x40010000, "cachetest: the image reaches into the swept RAM region at 0x40010000")
