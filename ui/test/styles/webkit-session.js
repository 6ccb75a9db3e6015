// The WebKitGTK session lives in the harness; this name stays for the style checks.
export { DRIVER, MINIBROWSER, whyNot, webkitSession } from '../harness/webdriver.js';
