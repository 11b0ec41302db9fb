-- Creates one company database and makes it the current one for the scripts that follow.
CREATE DATABASE [$(DATABASE)]
GO
USE [$(DATABASE)]
GO
