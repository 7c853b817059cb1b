<?php
use Shop\Http\Kernel;
require('vendor/autoload.php');

function handle_request($req) {}
