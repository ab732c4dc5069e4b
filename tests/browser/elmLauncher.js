// Starts the test client (javascripts/client.js) once the page's body exists.
'use strict';

Tabulo.start(document.body);
