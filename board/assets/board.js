// The board's page keeps itself current: the server says on /events when the records moved, and the
// page fetches itself again and swaps in the fresh <main id="board">. Nothing is drawn here.
'use strict';
(function () {
  let busy = false;
  let again = false;

  function away(shown) {
    const note = document.getElementById('board-away');
    if (note) {
      note.hidden = !shown;
    }
  }

  async function refresh() {
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    try {
      const response = await fetch(window.location.href, {
        headers: { 'Accept': 'text/html' },
        cache: 'no-store',
        credentials: 'same-origin',
      });
      const page = new DOMParser().parseFromString(await response.text(), 'text/html');
      const fresh = page.getElementById('board');
      const current = document.getElementById('board');
      if (fresh && current) {
        current.replaceWith(document.adoptNode(fresh));
      }
      away(false);
    } catch (error) {
      away(true);
    }
    busy = false;
    if (again) {
      again = false;
      refresh();
    }
  }

  // Each page says the state of the records it was drawn in (data-mark); the stream says where they are
  // now, at once and whenever they move. A page behind fetches itself again.
  const events = new EventSource('/events');
  events.addEventListener('records', function (event) {
    const current = document.getElementById('board');
    if (current && current.dataset.mark && current.dataset.mark !== event.data) {
      refresh();
    }
  });
  events.addEventListener('open', function () {
    away(false);
  });
  events.addEventListener('error', function () {
    away(true);
  });
  // A new day, and "since" notes, move without a commit.
  window.setInterval(refresh, 30000);
})();
