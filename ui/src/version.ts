// Fixed in the page; equals the version the desktop program is built with.
export const appVersion = "0.1.1";
