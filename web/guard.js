// The page before its module runs, and where it cannot run at all. A classic script, run as
// soon as it comes, without holding up the rest: a file dragged onto the page is never opened
// by the browser in its place, and opened from a file: address, where browsers load no
// module, the page says so in one line.
for (const type of ['dragover', 'drop']) document.addEventListener(type, (event) => event.preventDefault());

function sayOpenedFromFile() {
  const status = document.getElementById('status');
  status.textContent = 'Opened from a file, this page cannot load its viewer: serve its folder over HTTP ' +
    '(python3 -m http.server) and open it from there.';
  status.hidden = false;
}

if (location.protocol === 'file:') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', sayOpenedFromFile);
  else sayOpenedFromFile();
}
