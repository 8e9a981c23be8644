// This build had no npm: the page uses its plain terminal (terminal.js).
